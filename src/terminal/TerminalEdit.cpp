// Terminal text box.
#include "TerminalEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QtMath>

namespace {

// A scroll bar whose groove and arrows are drawn once and kept: text arriving at the end changes the range
// every time it is shown, and the style drew the whole bar anew each time (its tall gradient fills cost more
// than the text). The bar with its handle is kept as well and redrawn only when the handle moves. Under the
// mouse or while dragged, the style draws everything as usual (hover and pressed looks).
class QuietScrollBar final : public QScrollBar {
public:
    QuietScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        if (underMouse() || isSliderDown()) {
            QScrollBar::paintEvent(event);
            return;
        }
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        opt.activeSubControls = QStyle::SC_None;
        const Key key{size(), opt.state, value() == minimum(), value() == maximum(), devicePixelRatio()};
        if (m_groove.isNull() || !(key == m_key)) {
            m_bar = QPixmap();
            m_groove = QPixmap(size() * key.ratio);
            m_groove.setDevicePixelRatio(key.ratio);
            m_groove.fill(Qt::transparent);
            QPainter p(&m_groove);
            opt.subControls =
                QStyle::SubControls(QStyle::SC_All) & ~QStyle::SubControls(QStyle::SC_ScrollBarSlider);
            style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
            m_key = key;
        }
        // The whole bar is kept too, and redrawn only when the handle moved to other pixels.
        const QRect handle =
            style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this);
        if (m_bar.isNull() || m_barHandle != handle || m_bar.size() != m_groove.size()) {
            m_bar = m_groove;
            QPainter p(&m_bar);
            opt.subControls = QStyle::SC_ScrollBarSlider;
            style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
            m_barHandle = handle;
        }
        QPainter p(this);
        p.drawPixmap(0, 0, m_bar);
    }
    void changeEvent(QEvent* event) override {
        m_groove = QPixmap();
        m_bar = QPixmap(); // palette, style, enabled or active state changed
        QScrollBar::changeEvent(event);
    }

private:
    struct Key {
        QSize size;
        QStyle::State state;
        bool atMinimum = false;
        bool atMaximum = false;
        qreal ratio = 1.0;
        bool operator==(const Key& o) const {
            return size == o.size && state == o.state && atMinimum == o.atMinimum &&
                   atMaximum == o.atMaximum && ratio == o.ratio;
        }
    };
    Key m_key;
    QPixmap m_groove; // the bar without its handle
    QPixmap m_bar;    // the bar with its handle at m_barHandle
    QRect m_barHandle;
};

} // namespace

TerminalEdit::TerminalEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUndoRedoEnabled(false);
    setVerticalScrollBar(new QuietScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new QuietScrollBar(Qt::Horizontal, this));
}

void TerminalEdit::editQuietly(const std::function<int()>& edit) {
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    int changedFrom = 0;
    {
        const QSignalBlocker quiet(layout);
        changedFrom = edit();
    }
    emit layout->documentSizeChanged(layout->documentSize());
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
    const QTextBlock from = document()->findBlock(changedFrom);
    const int top = changedFrom <= 0 || !from.isValid()
                        ? 0
                        : qFloor(blockBoundingGeometry(from).translated(contentOffset()).top());
    viewport()->update(QRect(0, qMax(0, top), viewport()->width(), viewport()->height()));
}

int TerminalEdit::characterCode(const QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Escape:
        return 27;
    default:
        break;
    }
    if ((e->modifiers() & Qt::ControlModifier) && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
        return e->key() - Qt::Key_A + 1;
    const QString t = e->text();
    if (t.size() == 1 && t[0].unicode() >= 32 && t[0].unicode() != 127 && t[0].unicode() < 256)
        return t[0].unicode();
    return -1;
}

void TerminalEdit::keyPressEvent(QKeyEvent* e) {
    const int code = characterCode(e);
    if (code >= 0 && keyHandler && keyHandler(code)) {
        e->accept();
        return;
    }
    if (code == 13) {
        // Enter inserts a line break like ordinary typing.
        insertPlainText(QStringLiteral("\n"));
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

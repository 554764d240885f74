// Entry point: creates the application objects and the main window, then runs the event loop.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Dravelo"));
    label.show();
    return app.exec();
}

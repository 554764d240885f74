// The messages held while the broker cannot be reached: at most `capacity`, the oldest dropped first,
// with a count of what was dropped.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <deque>
#include <utility>

struct OutboundMessage {
    QString topic;
    QByteArray payload;
};

class OutboundQueue {
public:
    static constexpr std::size_t kDefaultCapacity = 10000;
    explicit OutboundQueue(std::size_t capacity = kDefaultCapacity) : m_capacity(capacity) {}

    void push(OutboundMessage message);
    // Puts a message taken but not sent back in front (it may stand over the capacity by one).
    void pushFront(OutboundMessage message) { m_items.push_front(std::move(message)); }
    // The oldest message, removed.
    [[nodiscard]] OutboundMessage take();
    [[nodiscard]] bool isEmpty() const { return m_items.empty(); }
    [[nodiscard]] std::size_t size() const { return m_items.size(); }
    [[nodiscard]] std::size_t capacity() const { return m_capacity; }
    // Messages dropped to make room since the program started publishing.
    [[nodiscard]] quint64 dropped() const { return m_dropped; }

private:
    std::deque<OutboundMessage> m_items;
    std::size_t m_capacity;
    quint64 m_dropped = 0;
};

// The bounded queue of messages waiting for the broker.
#include "OutboundQueue.h"

#include <utility>

void OutboundQueue::push(OutboundMessage message) {
    if (m_capacity == 0) {
        ++m_dropped;
        return;
    }
    while (m_items.size() >= m_capacity) {
        m_items.pop_front();
        ++m_dropped;
    }
    m_items.push_back(std::move(message));
}

OutboundMessage OutboundQueue::take() {
    OutboundMessage m = std::move(m_items.front());
    m_items.pop_front();
    return m;
}

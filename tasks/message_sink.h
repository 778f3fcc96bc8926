// The receiving end of a posted message: a window of the user interface, or anything else that
// wants to hear from the task worker.
#pragma once

#include <cstdint>

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Queues the message for the receiver's own thread and returns at once: it must never wait
    // for the receiver (the task worker calls it while it holds the task manager's lock).
    // lParam carries a task's int result sign-extended; receivers read it as 32 bits.
    virtual void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

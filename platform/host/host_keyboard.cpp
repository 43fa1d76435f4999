// host_keyboard.cpp - the host back-end's keyboard: a queue of BIOS codes the test fills,
// the hooks that watch it, and the key script played into it.

#include "platform/host/internal.h"

#include <deque>

namespace {

struct KeyboardState {
    std::deque<uint16_t> keys;
    std::function<void(uint16_t)> keyHook;
    std::function<void()> keyFeeder;
    int idlePolls = 0;
};

KeyboardState& State() {
    static KeyboardState state;
    return state;
}

} // namespace

void HostResetKeyboard() {
    State() = KeyboardState();
}

// Break keys come from the queue like any other key; there is no DOS to take them from.
void PlatformTakeBreak(void) {}

int PlatformKeyWaiting(void) {
    KeyboardState& s = State();
    if (s.keys.empty() && s.keyFeeder)
        s.keyFeeder();
    if (!s.keys.empty()) {
        s.idlePolls = 0;
        return 1;
    }
    if (++s.idlePolls >= HOST_IDLE_POLLS) {
        s.idlePolls = 0; // a later run starts a fresh count
        HostStopRun("PlatformKeyWaiting polled " + std::to_string(HOST_IDLE_POLLS) +
                    " times without a key");
    }
    return 0;
}

uint16_t PlatformReadKey(void) {
    KeyboardState& s = State();
    if (s.keys.empty() && s.keyFeeder)
        s.keyFeeder();
    if (s.keys.empty())
        HostStopRun("PlatformReadKey with no key left");
    uint16_t code = s.keys.front();
    if (s.keyHook)
        s.keyHook(code);
    s.keys.pop_front();
    s.idlePolls = 0;
    return code;
}

void HostPushKey(uint16_t code) {
    State().keys.push_back(code);
}

void HostPushKeys(const std::vector<uint16_t>& codes) {
    for (uint16_t code : codes)
        HostPushKey(code);
}

size_t HostKeysLeft() {
    return State().keys.size();
}

void HostOnKeyRead(std::function<void(uint16_t)> hook) {
    State().keyHook = std::move(hook);
}

void HostOnKeyNeeded(std::function<void()> feeder) {
    State().keyFeeder = std::move(feeder);
}

void HostPlayScript(std::vector<KeyScriptStep> steps,
                    std::function<void(const KeyScriptStep&)> onWait) {
    size_t next = 0;
    HostOnKeyNeeded([steps = std::move(steps), onWait = std::move(onWait), next]() mutable {
        while (next < steps.size()) {
            const KeyScriptStep& step = steps[next];
            if (step.wait) {
                if (!HostScreenShows(step.screenText))
                    return;
                if (onWait)
                    onWait(step);
                next++;
                continue;
            }
            next++;
            HostPushKey(step.key);
            return;
        }
    });
}

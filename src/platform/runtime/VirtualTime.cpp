#include "platform/runtime/VirtualTime.h"

#include "platform/runtime/TimeChange.h"

#include <stdexcept>

namespace platform {

namespace {
bool gVirtualTimeAlive = false;
}

VirtualTime::VirtualTime(Date start) : clock_(std::make_shared<VirtualClock>(start)) {
    if (gVirtualTimeAlive) throw std::logic_error("only one VirtualTime may live at a time");
    gVirtualTimeAlive = true;
    setCurrentClock(clock_);
    RunLoop::main().installClock(clock_);
}

VirtualTime::~VirtualTime() {
    RunLoop& loop = RunLoop::main();
    loop.resetAll();
    loop.installClock(systemClock());
    setCurrentClock(nullptr);
    gVirtualTimeAlive = false;
}

void VirtualTime::advance(double seconds, RunLoopMode mode) { RunLoop::main().runFor(seconds, mode); }

void VirtualTime::runPending(RunLoopMode mode) { RunLoop::main().runFor(0, mode); }

void VirtualTime::sleepSystem(double seconds) {
    clock_->sleepSystem(seconds);
    runPending();
}

void VirtualTime::setDate(Date date) {
    clock_->setDate(date);
    TimeChangeNotice::virtualClockWasSet();
}

double VirtualTime::now() const { return clock_->continuous(); }

Date VirtualTime::date() const { return clock_->now(); }

}  // namespace platform

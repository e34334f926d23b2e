#include <pthread.h>

#include <exception>

#include "Evaluator.hpp"

namespace interpi {
namespace lang {

namespace {

// Room for 500 nested calls of the deepest kind the parser lets through: measured, a call
// takes 2.4 KB of stack and each level of expressions around it 0.5 KB more (10 KB and 3 KB
// built with AddressSanitizer), so 500 calls inside 200 levels take 50 MB (300 MB).
// Pages the code never reaches cost nothing.
constexpr std::size_t kStackBytes = std::size_t(1) << 30;
// What code may take of a caller's stack between two calls, where the room left is looked at:
// a call inside 200 levels of expressions with a file parsed on the way takes less than 1 MB
// built with AddressSanitizer.
constexpr std::size_t kMargin = std::size_t(4) << 20;

thread_local bool tOnOwnStack = false;
thread_local bool tBoundKnown = false;
thread_local const char* tStackBound = nullptr;  // the lowest address of this thread's stack
long gStepLimit = 0;
long gSteps = 0;  // since the entry from outside

// The lowest address of the calling thread's stack, null when the system does not tell.
const char* stackBound() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return nullptr;
    void* low = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_destroy(&attributes);
    return known ? static_cast<const char*>(low) : nullptr;
}

struct Job {
    const std::function<void()>* fn;
    std::exception_ptr error;
};

void* runJob(void* p) {
    auto* job = static_cast<Job*>(p);
    tOnOwnStack = true;
    try {
        (*job->fn)();
    } catch (...) {
        job->error = std::current_exception();
    }
    return nullptr;
}

}  // namespace

bool stackRoom() {
    if (tOnOwnStack) return true;
    if (!tBoundKnown) {
        tStackBound = stackBound();
        tBoundKnown = true;
    }
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return tStackBound && here > tStackBound && static_cast<std::size_t>(here - tStackBound) > kMargin;
}

void restartSteps() { gSteps = 0; }

void countStep() {
    if (gStepLimit > 0 && ++gSteps > gStepLimit)
        fail("Corvex:interp:StepLimit", "The code took more than " + std::to_string(gStepLimit) + " steps.");
}

void runOnInterpreterStack(const std::function<void()>& fn) {
    if (tOnOwnStack) return fn();
    Job job{&fn, nullptr};
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = pthread_attr_init(&attributes) == 0;
    started = started && pthread_attr_setstacksize(&attributes, kStackBytes) == 0 &&
              pthread_create(&thread, &attributes, runJob, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) fail("Corvex:interp:OutOfMemory", "Out of memory: the interpreter's stack cannot be made.");
    pthread_join(thread, nullptr);
    if (job.error) std::rethrow_exception(job.error);
}

}  // namespace lang
}  // namespace interpi

void corvex_standin::interp::setStepLimit(long steps) { interpi::lang::gStepLimit = steps; }

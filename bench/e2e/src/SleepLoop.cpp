// The idle baseline: a thread that sleeps 10 ms per turn and does nothing else,
// until it is ended by a signal.
#include <chrono>
#include <thread>

int main()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

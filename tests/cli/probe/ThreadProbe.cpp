// Exits 0 when this process can start a thread, 3 when it cannot: tells a
// test whether the resource limit it runs a tool under really keeps threads
// from starting.
#include <thread>

int main() {
    try {
        std::thread thread([] {});
        thread.join();
        return 0;
    } catch (...) {
        return 3;
    }
}

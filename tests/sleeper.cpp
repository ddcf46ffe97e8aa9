// A program that outlives the limit its case gives it, and ends by itself
// long after, so that a launcher that never kills it is seen to wait.

#include <chrono>
#include <thread>

int main()
{
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
}

// Stands in for the job-manager program where a test runs the job window in its own process: it
// only holds the two pipe ends the long-job link gives it (3 and 4), so that the test can open
// them through /proc, and ends once the link has closed its side.
#include <poll.h>
#include <unistd.h>

int main() {
  for (;;) {
    pollfd p{4, 0, 0};
    if (::poll(&p, 1, -1) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return 0;
  }
}

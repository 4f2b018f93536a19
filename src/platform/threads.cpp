#include "platform/threads.h"

#include <system_error>
#include <utility>

namespace dirweave {

bool StartThread(std::thread* thread, std::function<void()> work) {
  try {
    *thread = std::thread(std::move(work));
  } catch (const std::system_error&) {
    return false;  // no thread to give: the caller does the work
  }
  return true;
}

}  // namespace dirweave

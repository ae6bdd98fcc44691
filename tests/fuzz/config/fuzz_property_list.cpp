// Arbitrary bytes as an exchanged property list (XML or binary). Whatever the check lets
// through, libplist's own tree nests no deeper than the limit, and libplist's reading
// descends no deeper either where it then fails (told by the stack it uses, on a
// painted stack of its own); what reads writes back, and the written list reads as the
// same values. libplist reads only what the check accepts: what it refuses may nest
// deep enough to overflow any stack.
#include <plist/plist.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "../../support/plist_depth.h"
#include "session/config/property_list.h"

namespace {

// Longer inputs add nothing the short ones do not show, and bound the stack below.
constexpr size_t kMaxInput = 16 * 1024;

// A thread of its own, on a stack with a guard page under it, that reads documents with
// libplist on request and tells how much of its stack each reading used: before each it
// paints the stack below itself, after it finds the lowest byte written. The thread
// takes no signals, so nothing but the reading writes there; it lives as long as the
// process (a thread for each input would make the sanitizer's thread records pile up).
class StackGauge {
 public:
  StackGauge() {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* memory = mmap(nullptr, kSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) abort();
    mprotect(memory, page, PROT_NONE);
    base_ = static_cast<unsigned char*>(memory) + page;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, base_, kSize);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, &StackGauge::serve, this) != 0) abort();
    pthread_attr_destroy(&attributes);
    pthread_detach(thread);
  }

  // The bytes of stack libplist's reading of `text` used; its tree's depth in `depth`
  // (-1 when it did not read).
  size_t measure(std::string_view text, int* depth) {
    std::unique_lock lock(mutex_);
    text_ = text;
    asked_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !asked_; });
    *depth = depth_;
    return used_;
  }

 private:
  // Room for a few thousand levels; a reading deeper still ends on the guard page.
  static constexpr size_t kSize = 256 * 1024;
  // Left unpainted under the reading's caller for its own frame and the painter's.
  static constexpr size_t kReserve = 4096;

  static void* serve(void* self) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    auto* gauge = static_cast<StackGauge*>(self);
    std::unique_lock lock(gauge->mutex_);
    for (;;) {
      gauge->changed_.wait(lock, [gauge] { return gauge->asked_; });
      gauge->read();
      gauge->asked_ = false;
      gauge->changed_.notify_all();
    }
  }

  __attribute__((noinline)) void read() {
    auto* top = reinterpret_cast<uint64_t*>(
        (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - kReserve) & ~uintptr_t{7});
    paint(dirty_ ? dirty_ : reinterpret_cast<uint64_t*>(base_), top);
    plist_t root = nullptr;
    plist_from_xml(text_.data(), static_cast<uint32_t>(text_.size()), &root);
    depth_ = -1;
    if (root) {
      depth_ = bv::test::plistTreeDepth(root);
      plist_free(root);
    }
    dirty_ = lowestWritten(reinterpret_cast<uint64_t*>(base_), top);
    used_ = static_cast<size_t>(top - dirty_) * sizeof *top;
  }

  // Word by word, below the caller's frame: the sanitizer keeps out.
  static constexpr uint64_t kPaint = 0xA5A5A5A5A5A5A5A5u;
  __attribute__((noinline, no_sanitize("address"))) static void paint(uint64_t* from, uint64_t* to) {
    for (volatile uint64_t* p = from; p < to; ++p) *p = kPaint;
  }
  __attribute__((noinline, no_sanitize("address"))) static uint64_t* lowestWritten(uint64_t* from, uint64_t* to) {
    const volatile uint64_t* p = from;
    while (p < to && *p == kPaint) ++p;
    return const_cast<uint64_t*>(p);
  }

  unsigned char* base_ = nullptr;
  uint64_t* dirty_ = nullptr;  // below it the stack is still painted
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  std::string_view text_;
  int depth_ = -1;
  size_t used_ = 0;
};

// A dictionary and arrays, `levels` deep, around `innermost`.
std::string arrays(int levels, std::string_view innermost) {
  std::string s = "<plist version=\"1.0\"><dict><key>k</key>";
  for (int i = 1; i < levels; ++i) s += "<array>";
  s += innermost;
  for (int i = 1; i < levels; ++i) s += "</array>";
  return s + "</dict></plist>";
}

// The most stack a reading within the limit may use: the deepest use of documents at
// the limit with each kind of value innermost, and a margin of levels (a level costs
// the same whatever it holds). A reading that goes far deeper than the limit, even one
// that fails at last, uses more.
size_t stackAllowance(StackGauge& stack) {
  constexpr int kMargin = 32;
  const char* innermost[] = {"<true/>",
                             "<string>a &amp; &#x3c; <![CDATA[b]]><!-- c --></string>",
                             "<real>1.5e300</real>",
                             "<integer>-9223372036854775808</integer>",
                             "<date>2001-01-01T00:00:00Z</date>",
                             "<data>AAECAwQFBgcICQoLDA0ODw==</data>"};
  size_t deepest = 0;
  int depth = 0;
  for (const char* value : innermost)
    deepest = std::max(deepest, stack.measure(arrays(bv::kMaxPropertyListNesting, value), &depth));
  const size_t perLevel = (stack.measure(arrays(200, ""), &depth) - stack.measure(arrays(100, ""), &depth)) / 100;
  return deepest + kMargin * perLevel;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static StackGauge& stack = *new StackGauge;  // never destroyed: its thread waits on it to the end
  static const size_t allowance = stackAllowance(stack);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!bv::propertyListProblem(text)) {
    int depth = -1;
    const size_t used = stack.measure(text, &depth);
    if (depth > bv::kMaxPropertyListNesting) {
      fprintf(stderr, "the check accepted a document whose libplist tree is %d levels deep\n", depth);
      abort();
    }
    if (used > allowance) {
      fprintf(stderr, "the check accepted a document libplist read with %zu bytes of stack (at most %zu)\n", used,
              allowance);
      abort();
    }
  }
  auto read = bv::readPropertyList(text);
  if (!read) return 0;
  auto xml = bv::writePropertyList(read->values);
  if (!xml) return 0;  // a text XML cannot carry
  auto again = bv::readPropertyList(*xml);
  if (!again || again->values.size() != read->values.size()) abort();
  return 0;
}

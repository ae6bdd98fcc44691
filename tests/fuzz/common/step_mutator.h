// Mutations for targets whose input is a header and then a program of steps, each an op
// byte and the operand bytes that op reads. Byte mutations alone seldom add a whole step
// or bring two far apart together (a status-line request, later a character at the last
// column); these insert, drop, copy and replace whole steps and cross two programs over
// at step boundaries. A third of the mutations are still libFuzzer's own byte mutations.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace bv::fuzz {

// The bytes of the step that starts at step (its op and operands), at least 1 and at most
// left.
using StepLength = size_t (*)(const uint8_t* step, size_t left);

// Where each step starts, and the end.
inline std::vector<size_t> stepBounds(const uint8_t* data, size_t size, size_t header, StepLength length) {
  std::vector<size_t> bounds;
  size_t pos = std::min(header, size);
  bounds.push_back(pos);
  while (pos < size) {
    pos += length(data + pos, size - pos);
    bounds.push_back(pos);
  }
  return bounds;
}

inline size_t mutateSteps(uint8_t* data, size_t size, size_t maxSize, unsigned seed, size_t header,
                          StepLength length) {
  std::minstd_rand rng(seed);
  if (size <= header || rng() % 3 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  std::vector<size_t> bounds = stepBounds(data, size, header, length);
  size_t steps = bounds.size() - 1;
  std::vector<uint8_t> out(data, data + size);
  auto at = [&](size_t i) { return out.begin() + static_cast<std::ptrdiff_t>(bounds[i]); };
  // A new step: random bytes, as many as their op reads.
  uint8_t fresh[64];
  for (uint8_t& b : fresh) b = static_cast<uint8_t>(rng());
  size_t freshLength = length(fresh, sizeof fresh);
  switch (rng() % 4) {
    case 0:  // insert a new step
      out.insert(at(rng() % (steps + 1)), fresh, fresh + freshLength);
      break;
    case 1:  // drop one
      if (steps == 0) return LLVMFuzzerMutate(data, size, maxSize);
      {
        size_t i = rng() % steps;
        out.erase(at(i), at(i + 1));
      }
      break;
    case 2:  // copy one to another place
      if (steps == 0) return LLVMFuzzerMutate(data, size, maxSize);
      {
        size_t i = rng() % steps;
        std::vector<uint8_t> copy(at(i), at(i + 1));
        out.insert(at(rng() % (steps + 1)), copy.begin(), copy.end());
      }
      break;
    default:  // replace one with a new step
      if (steps == 0) return LLVMFuzzerMutate(data, size, maxSize);
      {
        size_t i = rng() % steps;
        out.insert(out.erase(at(i), at(i + 1)), fresh, fresh + freshLength);
      }
      break;
  }
  if (out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  memcpy(data, out.data(), out.size());
  return out.size();
}

// The first's header and steps up to one of its boundaries, then the second's steps from
// one of its boundaries.
inline size_t crossSteps(const uint8_t* a, size_t sizeA, const uint8_t* b, size_t sizeB, uint8_t* out,
                         size_t maxOut, unsigned seed, size_t header, StepLength length) {
  std::minstd_rand rng(seed);
  std::vector<size_t> boundsA = stepBounds(a, sizeA, header, length);
  std::vector<size_t> boundsB = stepBounds(b, sizeB, header, length);
  size_t cutA = boundsA[rng() % boundsA.size()];
  size_t cutB = boundsB[rng() % boundsB.size()];
  size_t n = std::min(cutA, maxOut);
  memcpy(out, a, n);
  size_t tail = std::min(sizeB - cutB, maxOut - n);
  memcpy(out + n, b + cutB, tail);
  return n + tail;
}

}  // namespace bv::fuzz

// The hooks libFuzzer looks for, for a target with the given header size and step length.
#define BV_FUZZ_STEP_MUTATOR(header, length)                                                              \
  extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) { \
    return bv::fuzz::mutateSteps(data, size, maxSize, seed, header, length);                             \
  }                                                                                                      \
  extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* a, size_t sizeA, const uint8_t* b,          \
                                              size_t sizeB, uint8_t* out, size_t maxOut, unsigned seed) { \
    return bv::fuzz::crossSteps(a, sizeA, b, sizeB, out, maxOut, seed, header, length);                  \
  }

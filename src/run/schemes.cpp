#include "run/schemes.h"

const char* MethodName(SamplingMethod method) {
  switch (method) {
    case SamplingMethod::kRandom: return "random";
    case SamplingMethod::kSigma: return "sigma";
    case SamplingMethod::kLov: return "lov";
  }
  return "random";
}

std::optional<SamplingMethod> MethodNamed(std::string_view word) {
  for (const SamplingMethod method : kSamplingMethods) {
    if (word == MethodName(method)) return method;
  }
  return std::nullopt;
}

bool ReadsClock(SamplingMethod method) {
  switch (method) {
    case SamplingMethod::kRandom: return true;
    case SamplingMethod::kSigma:
    case SamplingMethod::kLov: return false;
  }
  return false;
}

bool NeedsCount(SamplingMethod method) {
  switch (method) {
    case SamplingMethod::kRandom:
    case SamplingMethod::kLov: return true;
    case SamplingMethod::kSigma: return false;
  }
  return true;
}

std::int64_t FewestClones(SamplingMethod method) {
  switch (method) {
    case SamplingMethod::kRandom:
    case SamplingMethod::kSigma: return 0;
    case SamplingMethod::kLov: return 1;
  }
  return 0;
}

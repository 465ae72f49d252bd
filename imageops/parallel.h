// Sharing independent work between the machine's cores.
//
// Work handed to RunParallel must give the same bytes whichever thread does
// which part; the kernels split images into disjoint row or column ranges.
#pragma once

#include <functional>
#include <thread>

namespace imageops {

// The processors the calling thread may run on: the count of its affinity
// mask (what taskset or a cluster's job gives it), else the machine's.
int CpusAvailable();

// Threads that take part in RunParallel, the calling thread included: the
// processors available when it is first asked, at most 16.
// ANIMEFX_THREADS in the environment, when set to a positive number, caps it.
int ThreadCount();

// Overrides ThreadCount() (0 restores the default); for tests and benchmarks.
void SetThreadCountForTesting(int threads);

// Whether threads waiting for a batch of parts, or for the last part of
// one, watch for it a while before they sleep (the default): quicker to
// answer when the work is all there is, CPU taken from other threads when
// it is not (a video encoder running beside the effects). The results are
// the same either way.
void SetSpinWhileWaiting(bool spin);

// Starts `fn` on a thread of its own with the asynchronous signals (Ctrl+C,
// kill, a closed terminal, a timer, a child's end) held back, as the
// workers of RunParallel are: those reach the program's own threads, whose
// handlers may count on running there.
std::thread StartThread(std::function<void()> fn);

// Calls fn(part) once for every part in [0, parts) and returns when all calls
// have returned. The calling thread takes part in the work. Calls made from
// inside a part run inline.
void RunParallel(int parts, const std::function<void(int part)>& fn);

// Splits [0, n) into at most ThreadCount() contiguous ranges of at least
// `grain` items and calls fn(begin, end) for each, in parallel.
void ParallelRanges(int n, int grain, const std::function<void(int begin, int end)>& fn);

}  // namespace imageops

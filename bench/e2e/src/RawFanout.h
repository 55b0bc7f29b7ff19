// The routing floor of norva-bench-raw.
#ifndef NORVA_BENCH_RAW_FANOUT_H
#define NORVA_BENCH_RAW_FANOUT_H

#include "BenchArgs.h"

namespace bench {

// Serves until the process is ended.
int RunFanout(const CArgs& args);

}  // namespace bench

#endif

// The console reporter the benchmarks print their ratios from: it keeps, per
// benchmark function, the wall time of one iteration measured in this run, so
// that every ratio compares figures of the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zybench {

class TimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations <= 0 || run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    medians_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
                continue;
            }
            // A benchmark registered in several rounds is pooled over them.
            Pool& p = pools_[name];
            p.time += run.real_accumulated_time;
            p.iterations += static_cast<double>(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Seconds per iteration of the benchmark function `name`: the median of
    // its repetitions when it was repeated, else its runs pooled; 0 when it
    // did not run.
    double Seconds(const std::string& name) const {
        if (auto m = medians_.find(name); m != medians_.end()) return m->second;
        auto p = pools_.find(name);
        return p == pools_.end() || p->second.iterations <= 0 ? 0.0 : p->second.time / p->second.iterations;
    }

private:
    struct Pool {
        double time = 0.0, iterations = 0.0;
    };
    std::map<std::string, double> medians_;
    std::map<std::string, Pool> pools_;
};

}  // namespace zybench

/*
 * Keeps one process-wide atomic count of live objects; Counted raises and lowers it.
 */
#include "module/object_count.h"

namespace ddc::module {

std::atomic<long>& live_objects() {
    static std::atomic<long> count{0};
    return count;
}

}  // namespace ddc::module

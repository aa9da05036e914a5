#pragma once

namespace tavrel {

// The logical processors this process may run on (its affinity mask, which a container or
// `taskset` narrows); the machine's count when the mask cannot be read; 0 when neither is known.
unsigned usable_processor_count();

}

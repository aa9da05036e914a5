#pragma once

namespace tavrel {

class RuntimeChild {
public:
    virtual ~RuntimeChild() = default;
};

}

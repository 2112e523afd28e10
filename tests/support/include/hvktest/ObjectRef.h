// Owning pointers to the objects a module's factory hands out: released through IOVObject
// when the owner goes.
#pragma once

#include <memory>

#include "OVObject.h"

namespace hvktest {

template <class T>
struct Releaser {
    void operator()(T* p) const
    {
        if (p) {
            static_cast<IOVObject*>(p)->Release();
        }
    }
};

template <class T>
using Ref = std::unique_ptr<T, Releaser<T>>;

}  // namespace hvktest

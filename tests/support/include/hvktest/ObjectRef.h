// Owning pointers to the objects a module's factory hands out: released through IOVObject
// when the owner goes.
#pragma once

#include <memory>

#include "ModuleBinding.h"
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

// A new object from a module's factory export (no argument), owned; empty when the module,
// the export or the object is missing.
template <class T>
Ref<T> LoadRef(const char* libraryName, const char* exportName)
{
    return Ref<T>(static_cast<T*>(LoadImp(libraryName, exportName)));
}

}  // namespace hvktest

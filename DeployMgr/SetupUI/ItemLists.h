// The output side of the IItems passing convention: a list passed in is emptied, a null one
// is created with one reference for the caller.
#pragma once

#include <new>

#include "interfaces/IUIDeployMgr.h"

template <class T>
IItems<T>* PrepareItems(IItems<T>** out)
{
    if (!out) {
        return nullptr;
    }
    if (*out) {
        (*out)->clear();
    } else {
        *out = new (std::nothrow) IItems<T>();
    }
    return *out;
}

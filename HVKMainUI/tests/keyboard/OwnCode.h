// Whether a control's behaviour comes from the program's own code rather than Qt's: the walk
// asks it of a widget's mouse handlers, a delegate's event handler and a signal's class.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstring>

#include <QByteArray>
#include <QWidget>

namespace keywalk {

// Whether the address lies in the program's code or data rather than in a Qt library.
inline bool OwnAddress(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) {
        return false;
    }
    return !QByteArray(info.dli_fname).contains("libQt5");
}

// Whether the object's class reimplements the virtual function in the program's own code:
// read from the object's table of virtual functions as the Itanium C++ ABI lays it out (GCC
// and Clang on Linux), where a pointer to a virtual member holds one more than the offset of
// its entry.
template <class Method>
bool OwnCode(const void* object, Method method)
{
    static_assert(sizeof(Method) == 2 * sizeof(std::uintptr_t), "a pointer to member of the Itanium C++ ABI");
    std::uintptr_t raw[2];
    std::memcpy(raw, &method, sizeof raw);
    if ((raw[0] & 1U) == 0) {
        return false;  // not a virtual function
    }
    void* const* table = *static_cast<void* const* const*>(object);
    return OwnAddress(table[(raw[0] - 1) / sizeof(void*)]);
}

// Names for the protected handlers the walk looks at (taken as pointers to QWidget's members,
// called on the widget itself).
struct MouseHandlers : QWidget {
    using QWidget::mouseDoubleClickEvent;
    using QWidget::mousePressEvent;
    using QWidget::mouseReleaseEvent;
};

// A press, release or double click of the widget's own class.
inline bool HandlesClicks(const QWidget* widget)
{
    return OwnCode(widget, &MouseHandlers::mousePressEvent) || OwnCode(widget, &MouseHandlers::mouseReleaseEvent) ||
           OwnCode(widget, &MouseHandlers::mouseDoubleClickEvent);
}

}  // namespace keywalk

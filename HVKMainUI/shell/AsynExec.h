// Member calls on a worker thread while the window's events go on.
//
// CAsynExec<Class, Member, A...> runs (object->*member)(a...) once on its own thread; A are
// the types the arguments are kept in: a reference parameter binds to the executor's own
// copy (the caller's variable never changes), a by-value parameter gets a fresh copy of it,
// a pointer or number is passed as kept (converted to the parameter's type at the call).
// CAsynExecT0 … CAsynExecT9 name the arities. RunAsynExec makes one, adds it to the
// window's manager and waits in execute(); it gives the member's result unchanged, or 1
// when the executor could not be made (the member then does not run).
#pragma once

#include <QString>
#include <tuple>
#include <utility>

#include "OVObject.h"
#include "facelib/QFBaseSynExecuter.h"

class CQFSyncObj;

template <class Class, class Member, class... A>
class CAsynExec : public CQFBaseSynExecuter {
public:
    CAsynExec(CAsyncExeMgr* manager, CQFSyncObj* sync, const QString& name, Class* object, Member member,
              const A&... args)
        : CQFBaseSynExecuter(manager, sync, name), m_object(object), m_member(member), m_args(args...)
    {
    }

protected:
    void run() override
    {
        SetResult(std::apply([this](A&... args) -> RESULT64 { return (m_object->*m_member)(args...); }, m_args));
    }

private:
    Class* m_object;
    Member m_member;
    std::tuple<A...> m_args;
};

template <class Class, class Member>
using CAsynExecT0 = CAsynExec<Class, Member>;
template <class Class, class Member, class A1>
using CAsynExecT1 = CAsynExec<Class, Member, A1>;
template <class Class, class Member, class A1, class A2>
using CAsynExecT2 = CAsynExec<Class, Member, A1, A2>;
template <class Class, class Member, class A1, class A2, class A3>
using CAsynExecT3 = CAsynExec<Class, Member, A1, A2, A3>;
template <class Class, class Member, class A1, class A2, class A3, class A4>
using CAsynExecT4 = CAsynExec<Class, Member, A1, A2, A3, A4>;
template <class Class, class Member, class A1, class A2, class A3, class A4, class A5>
using CAsynExecT5 = CAsynExec<Class, Member, A1, A2, A3, A4, A5>;
template <class Class, class Member, class A1, class A2, class A3, class A4, class A5, class A6>
using CAsynExecT6 = CAsynExec<Class, Member, A1, A2, A3, A4, A5, A6>;
template <class Class, class Member, class A1, class A2, class A3, class A4, class A5, class A6, class A7>
using CAsynExecT7 = CAsynExec<Class, Member, A1, A2, A3, A4, A5, A6, A7>;
template <class Class, class Member, class A1, class A2, class A3, class A4, class A5, class A6, class A7,
          class A8>
using CAsynExecT8 = CAsynExec<Class, Member, A1, A2, A3, A4, A5, A6, A7, A8>;
template <class Class, class Member, class A1, class A2, class A3, class A4, class A5, class A6, class A7,
          class A8, class A9>
using CAsynExecT9 = CAsynExec<Class, Member, A1, A2, A3, A4, A5, A6, A7, A8, A9>;

// Call on the GUI thread of the window that owns manager. A are deduced from the
// arguments: pass the type to keep (a QString for a QString& parameter).
template <class Class, class Member, class... A>
RESULT64 RunAsynExec(CQFSyncObj* sync, const QString& name, CAsyncExeMgr* manager, Class* object,
                     Member member, A... args)
{
    static_assert(sizeof...(A) <= 9, "executors take at most nine arguments");
    CAsynExec<Class, Member, A...>* executor = nullptr;
    try {
        executor = new CAsynExec<Class, Member, A...>(manager, sync, name, object, member, args...);
    } catch (...) {
        return 1;
    }
    COvAutoPtr<IOVObject> holder(static_cast<IOVObject*>(executor));
    if (manager) {
        manager->AddThread(executor);
    }
    return executor->execute();
}

/*
 * An event loop whose Run returns at once after Exit.
 */
#include "facelib/QFEvtLoop.h"

CQFEvtLoop::CQFEvtLoop(QObject* parent) : QEventLoop(parent) {}

void CQFEvtLoop::Run()
{
    if (!m_exited) {
        exec();
    }
}

void CQFEvtLoop::Exit()
{
    m_exited = true;
    quit();
}

/*
 * Connects the process to the Windows service control manager and passes its events to the
 * application's callback. Start launches a thread that runs T_start, which stays in the control
 * dispatcher while the service lives; Windows calls ServiceMain and HandlerEx, and these forward
 * to the singleton. The S_ methods are queued to the thread that called Start, so the callback is
 * not called on the dispatcher's or the service's thread.
 */
#include "libzorvel/Utilities/Service.h"

#include "libzorvel/Utilities/ErrorUtil.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"
#include "platform/base/CrtErrno.h"
#include "platform/base/Service.h"
#include "platform/base/WinError.h"

void CService::Start(const char* name, IServiceCallback* callback)
{
    // Name and callback are stored before the thread starts, because it uses them without a lock.
    m_name = name ? name : "";
    m_callback = callback;
    CThreadManager::Instance().Start_thread(Make_function_object(this, &CService::T_start, static_cast<void*>(nullptr)));
}

void CService::T_start(void*)
{
    // The pool made the caller of Start this thread's parent.
    m_starter = CThreadManager::Instance().Get_tls_thread()->Get_parent_thread();
    // The table wants a writable char pointer, hence the array. For a service with its own process
    // Windows ignores this name, but it must not be null.
    char empty_name[] = "";
    SERVICE_TABLE_ENTRYA table[] = {{empty_name, &CService::ServiceMain}, {nullptr, nullptr}};
    // Blocks until the service has stopped, or fails at once when the process was not started as a
    // service.
    int result = StartServiceCtrlDispatcherA(table) ? 0 : CErrorUtil::Error_code_to_error_number(GetLastError());
    queue_to_starter(Make_function_object(this, &CService::S_service_over, result));
}

void CService::ServiceMain(DWORD, char**)
{
    Instance().Service_main();
}

void CService::Service_main()
{
    // The handle is atomic because it is written on the service's thread and read by the control
    // handler on the dispatcher's.
    m_status_handle = RegisterServiceCtrlHandlerExA(m_name.c_str(), &CService::HandlerEx, nullptr);
    queue_to_starter(Make_function_object(this, &CService::S_start_service, static_cast<void*>(nullptr)));
    if (m_status_handle)
        Set_status(SERVICE_RUNNING);
}

DWORD CService::HandlerEx(DWORD control, DWORD event_type, void* event_data, void* context)
{
    return Instance().Handler(control, event_type, event_data, context);
}

DWORD CService::Handler(DWORD control, DWORD, void*, void*)
{
    switch (control)
    {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        // Queued before SERVICE_STOPPED is reported: that report lets the dispatcher return and
        // queue S_service_over, and the callback is to hear of the stop first.
        queue_to_starter(Make_function_object(this, &CService::S_stop_service, static_cast<void*>(nullptr)));
        if (m_status_handle)
            Set_status(SERVICE_STOPPED);
        return ERROR_SUCCESS;
    case SERVICE_CONTROL_INTERROGATE:
        return ERROR_SUCCESS;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

int CService::Set_status(DWORD state)
{
    void* handle = m_status_handle;
    if (!handle)
        return CRT_EBADF;
    // Zero filling leaves the exit codes, checkpoint and wait hint at 0.
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    SetServiceStatus(handle, &status);
    return 0;
}

void CService::S_start_service(void*)
{
    m_callback->On_service_start();
}

void CService::S_stop_service(void*)
{
    m_callback->On_service_stop();
}

void CService::S_service_over(int result)
{
    m_callback->On_service_over(result);
}

void CService::queue_to_starter(CFunctionObject function)
{
    // m_starter is set in T_start before the dispatcher runs, so it is there for every caller of
    // this method.
    m_starter->Add_async_operation(std::move(function));
}

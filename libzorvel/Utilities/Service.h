// Running the process as a system service. The control dispatcher runs on a framework
// thread of its own; the service's start, stop and end are told to the callback on the
// thread that called Start, through that thread's queue.
#pragma once

#include <atomic>
#include <string>

#include "libzorvel/Utilities/FunctionObject.h"
#include "libzorvel/Utilities/Singleton.h"

class IServiceCallback
{
public:
    virtual ~IServiceCallback() = default;
    virtual void On_service_start() = 0;
    virtual void On_service_stop() = 0;
    // 0 after a normal stop; 1063 when the process was not started as a service.
    virtual void On_service_over(int result) = 0;
};

class CService : public CSingleton<CService, 128>
{
    friend class CSingleton<CService, 128>;

public:
    // Stores the name and the callback, starts the dispatcher thread and returns at once.
    void Start(const char* name, IServiceCallback* callback);
    void T_start(void*);

    static void ServiceMain(DWORD argc, char** argv);
    void Service_main();

    static DWORD HandlerEx(DWORD control, DWORD event_type, void* event_data, void* context);
    // Stop and shutdown: stop told, stopped reported, 0; interrogate: 0; others: 120.
    DWORD Handler(DWORD control, DWORD event_type, void* event_data, void* context);

    // Reports the state; 9 while the service has no status handle yet, else 0.
    int Set_status(DWORD state);

    void S_start_service(void*);
    void S_stop_service(void*);
    void S_service_over(int result);

private:
    CService() = default;
    ~CService() override = default;

    void queue_to_starter(CFunctionObject function);

    std::atomic<void*> m_status_handle{nullptr};  // the service manager's handle, never freed here
    std::string m_name;
    IServiceCallback* m_callback = nullptr;  // not owned: the application's
    CThread* m_starter = nullptr;  // not owned: the thread manager's
};

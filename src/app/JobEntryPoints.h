#pragma once

#include <functional>
#include <span>

namespace sentinora {

// The jobs the timers and buttons of the controller start. Each subsystem
// fills in its own entry points when it is wired into the controller; until
// then an entry point is empty and starting it does nothing. An entry point
// lets its errors escape: the handler that started it decides what to do
// with them.
struct JobEntryPoints
{
    using Job = std::function<void()>;

    Job btnBKPClick;               // the backup cycle
    Job CorrigeCampos;             // the product field repair after a periodic backup
    Job btnEstoqueClick;           // the stock run
    Job Button4Click;              // the stock quota recalculation alone
    Job Button5Click;              // the branch stock recalculation alone
    Job RecalcularEstoqueFilial;   // the branch stock recalculation of 06:00
    Job Button1Click;              // the all-databases maintenance pass
    Job EnviaEmail;                // the mail queue sender
    Job BaixarArquivosImportantes; // the support-file check and download
    Job TestesDiversosTimer;       // the watchdog of the backup manager and the monitor
    Job shutdownCheck;             // the shutdown check of every second (after the clock labels)
    Job Timer3Timer;               // the shutdown sequence

    static void run(const Job& job)
    {
        if (job)
            job();
    }

    // An entry point that is a job of its own, under its name in sentinoractl.
    struct Named
    {
        Job JobEntryPoints::*entry;
        const char16_t* name;
    };
    // Every such entry point; the shutdown check of every second is none.
    static std::span<const Named> named();
};

} // namespace sentinora

/*
 * Runs an Updater, built on the host's logger, as the service host's worker until a stop arrives.
 */
#include "updater/service.h"
#include "updater/updater.h"

// The program's arguments are not used.
int main()
{
    auto& service = vx7::updater::Service::get();
    return service.run(u"Vx7Updater", [](vx7::updater::Logger* logger, std::stop_token stop) {
        vx7::updater::Updater updater(*logger);
        return updater.run(stop);
    });
}

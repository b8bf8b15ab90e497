#include "src/frontend/docking.h"

namespace vx7::frontend {

std::string_view dockingName(Docking docking)
{
    switch (docking) {
    case Docking::Left:
        return "left";
    case Docking::Right:
        return "right";
    case Docking::None:
        break;
    }
    return "none";
}

std::optional<Docking> dockingFromName(std::string_view name)
{
    for (auto docking : {Docking::None, Docking::Left, Docking::Right}) {
        if (name == dockingName(docking)) {
            return docking;
        }
    }
    return std::nullopt;
}

} // namespace vx7::frontend

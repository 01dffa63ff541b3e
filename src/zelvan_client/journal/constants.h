#pragma once

namespace zelvan_client {

/// The kinds of object that an audit record can be about.
struct ObjectType {
    static constexpr auto Project = "Project";
    static constexpr auto User = "User";
};

}  // namespace zelvan_client

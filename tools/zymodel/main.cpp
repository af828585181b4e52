// zymodel: inspects MD3 models through the model library.
//
//   zymodel info FILE... [--json] [--skins] [--frame F]
//   zymodel console FILE LINE...
//   zymodel render FILE -o OUT.png [options]   (see render.cpp)
//   zymodel edit FILE [-o OUT.md3] [operations...]   (see edit.cpp)
//   zymodel analyze FILE
//   zymodel backup FILE [--base DIR]
//   zymodel check FILE... [--player DIR...] [--game DIR] [--json] [--strict]
//
// Each subcommand lives in a source file of its own and registers itself
// from the table below.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "common.h"

namespace {

constexpr zymodel::Registration kSubcommands[] = {
    zymodel::RegisterInfo,
    zymodel::RegisterConsole,
    zymodel::RegisterRender,
    zymodel::RegisterEdit,
    zymodel::RegisterAnalyze,
    zymodel::RegisterBackup,
    zymodel::RegisterCheck,
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"zymodel: inspect MD3 models through the zyModel library", "zymodel"};
    app.require_subcommand(1);
    zymodel::Action run;
    for (zymodel::Registration registration : kSubcommands) registration(app, run);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error);
    }
    if (!run) return zymodel::kExitFailure;
    try {
        return run();
    } catch (const std::exception& error) {
        zymodel::PrintError(error.what());
        return zymodel::kExitFailure;
    }
}

#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

namespace commandline {

//! The option parser's help with each option read as prose: its value's name alone after it
//! ("--lock-timeout SECONDS"), and its default at the end of its description. The parser's own
//! notes ("Needs: --server", "Excludes: --schema", a validator's range) are left out: each
//! description says in words what goes with what, and the man pages are made from this help.
class ProseHelp : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* option) const override {
        if (option->get_type_size() == 0) {
            return "";
        }
        const std::string type = option->get_type_name();
        const std::string name = type.substr(0, type.find(':'));
        return name.empty() ? std::string() : " " + name;
    }
    std::string make_option_desc(const CLI::Option* option) const override {
        std::string text = option->get_description();
        if (option->get_type_size() != 0 && !option->get_default_str().empty()) {
            text += " (default: " + option->get_default_str() + ")";
        }
        return text;
    }
};

//! Gives `app` the prose help.
inline void UseProseHelp(CLI::App& app) {
    app.formatter(std::make_shared<ProseHelp>());
}

}  // namespace commandline

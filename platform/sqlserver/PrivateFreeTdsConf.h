#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/sqlserver/ConnectionString.h"

namespace platform::sqlserver {

//! The freetds.conf of this process, through which FreeTDS checks server certificates (it has no
//! connection-string keyword for a CA file). It lives in a directory of its own under TMPDIR
//! (mode 0700; the file 0600), is named in FREETDSCONF, and is removed with that directory when
//! the process ends. A FREETDSCONF that was set before keeps working: its file's text heads ours.
//! FreeTDS reads the file while it connects, so a section is held only for that time.
class PrivateFreeTdsConf {
public:
    //! One section of the file, taken out again when this object goes.
    class Section {
    public:
        Section(Section&& other) noexcept;
        Section(const Section&) = delete;
        Section& operator=(const Section&) = delete;
        Section& operator=(Section&&) = delete;
        ~Section();
        //! The section's name, for Servername=.
        const std::string& Name() const noexcept { return name_; }

    private:
        friend class PrivateFreeTdsConf;
        Section(PrivateFreeTdsConf* owner, std::string name)
            : owner_(owner), name_(std::move(name)) {}
        PrivateFreeTdsConf* owner_;
        std::string name_;
    };

    //! The file of the process, made and named in FREETDSCONF the first time. Setting the
    //! environment races with other threads that read it, so a program that connects from
    //! several threads calls this once before it starts them. Throws platform::Error
    //! (errors::kFileError) when the directory or the file cannot be made.
    static PrivateFreeTdsConf& Instance();

    //! Writes the section of FreeTdsSection for `request` under a name of its own. Throws as
    //! FreeTdsSection does, or platform::Error (errors::kFileError) when the file cannot be
    //! written.
    Section Add(const ConnectionRequest& request);

    //! How much FreeTDS has traced so far, for TraceSince.
    std::uint64_t TraceSize() const;
    //! What FreeTDS traced (errors only) after `offset`: the cause of a refused certificate.
    std::string TraceSince(std::uint64_t offset) const;

    //! The directory that holds the file and the trace, for tests.
    const std::string& Directory() const noexcept { return directory_; }

    ~PrivateFreeTdsConf();
    PrivateFreeTdsConf(const PrivateFreeTdsConf&) = delete;
    PrivateFreeTdsConf& operator=(const PrivateFreeTdsConf&) = delete;

private:
    PrivateFreeTdsConf();
    void Remove(const std::string& name) noexcept;
    void WriteLocked() const;

    std::string directory_;
    std::string path_;
    std::string tracePath_;
    std::string inherited_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> sections_;
    std::uint64_t next_ = 0;
};

}  // namespace platform::sqlserver

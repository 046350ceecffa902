/*
 * Runs procedure saves in the background, one thread per connection. Submit queues a table, a free
 * worker takes it, saves its procedures in order and enters it in done_, where Wait finds it. One
 * mutex guards the queue, done_ and closing_; the saving itself runs outside the lock, so
 * connections work side by side.
 */
#include "generator/SaveWorkers.h"

#include <algorithm>
#include <utility>

#include "generator/catalogue/ProcedureSaver.h"
#include "platform/Errors.h"

namespace varnel {

SaveWorkers::SaveWorkers(std::vector<std::unique_ptr<ProcedureSaver>> savers)
    : savers_(std::move(savers)) {
    threads_.reserve(savers_.size());
    for (auto& saver : savers_) {
        // The threads start in the constructor's body, when the members they use are built.
        // savers_ isn't changed afterwards, so the captured reference stays good.
        threads_.emplace_back([this, &saver] { Work(*saver); });
    }
}

SaveWorkers::~SaveWorkers() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
        queue_.clear();
    }
    // Idle workers must all wake to see closing_; a busy one sees it after its current table. The
    // lock is released by now, because a worker needs it to finish.
    handedOut_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void SaveWorkers::Submit(std::shared_ptr<TableSaves> table) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(table));
    }
    handedOut_.notify_one();
}

void SaveWorkers::Wait(const std::shared_ptr<TableSaves>& table) {
    std::unique_lock lock(mutex_);
    finished_.wait(
        lock, [&] { return std::find(done_.begin(), done_.end(), table.get()) != done_.end(); });
    // The entry is taken out here, so a second Wait for the same submission would block.
    done_.erase(std::find(done_.begin(), done_.end(), table.get()));
}

// Leaves the entry in place, so Wait still returns at once afterwards.
bool SaveWorkers::Done(const std::shared_ptr<TableSaves>& table) {
    const std::lock_guard lock(mutex_);
    return std::find(done_.begin(), done_.end(), table.get()) != done_.end();
}

void SaveWorkers::Work(ProcedureSaver& saver) {
    // Once this connection is lost, every table it takes fails the same way at once, so that a
    // table handed out after the loss is still done and nothing waits for ever.
    std::exception_ptr lost;
    for (;;) {
        std::shared_ptr<TableSaves> table;
        {
            std::unique_lock lock(mutex_);
            handedOut_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (closing_) {
                return;
            }
            table = std::move(queue_.front());
            queue_.pop_front();
        }
        if (lost) {
            table->lost = lost;
        } else {
            Save(saver, *table);
            lost = table->lost;
        }
        {
            // Taking the lock here also makes the results written to the table visible to the
            // thread that finds it in done_.
            const std::lock_guard lock(mutex_);
            done_.push_back(table.get());
        }
        // Callers may be waiting for different tables, so all of them must check.
        finished_.notify_all();
    }
}

void SaveWorkers::Save(ProcedureSaver& saver, TableSaves& table) {
    for (TableSaves::Save& save : table.saves) {
        try {
            if (save.alter) {
                saver.Alter(save.owner, save.name, save.text);
            } else {
                saver.Create(save.owner, save.name, save.text);
            }
        } catch (const std::exception& error) {
            if (platform::errors::IsConnectionLost(error)) {
                table.lost = std::current_exception();
                return;
            }
            save.failed = true;
            save.error = error.what();
            // An ordinary failure skips this procedure's grants but not the table's next save.
            continue;
        }
        for (const std::string& role : save.grants) {
            try {
                saver.Grant(save.owner, save.name, role);
            } catch (const std::exception& error) {
                if (platform::errors::IsConnectionLost(error)) {
                    table.lost = std::current_exception();
                    return;
                }
                // The procedure itself still counts as saved, and the remaining roles are tried.
                save.failedGrants.emplace_back(role, error.what());
            }
        }
    }
}

}  // namespace varnel

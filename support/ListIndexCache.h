#pragma once
// An index of a list, rebuilt only when the list's content changed since it
// was last built. The lists are plain vectors that the settings, the dialog
// and the command line replace; comparing with the copy the index was made
// from costs one pass over the list, once per use, instead of one pass per
// item tested. Safe to use from several threads: an index handed out stays
// valid while it is held, also when another thread rebuilds.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace support {

template <class Index>
class ListIndexCache {
 public:
  std::shared_ptr<const Index> For(const std::vector<std::string>& list) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!index_ || list != source_) {
      index_ = std::make_shared<const Index>(list);
      source_ = list;
    }
    return index_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> source_;
  std::shared_ptr<const Index> index_;
};

}  // namespace support

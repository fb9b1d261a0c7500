#pragma once
// The fairness rule of the link's waits: each time a wait examines its
// sources it starts at a randomly drawn one and goes round from there, so no
// source can starve the others when several are ready at once.

#include <random>
#include <vector>

namespace talvo::recorder {

class BranchOrder {
 public:
  explicit BranchOrder(int branches) : order_(static_cast<std::size_t>(branches)), pick_(0, branches - 1) {}

  // The branches in cyclic order from a fresh random start.
  const std::vector<int>& next() {
    int start = pick_(rng_);
    int n = static_cast<int>(order_.size());
    for (int i = 0; i < n; ++i) order_[static_cast<std::size_t>(i)] = (start + i) % n;
    return order_;
  }

 private:
  std::vector<int> order_;
  std::minstd_rand rng_{std::random_device{}()};
  std::uniform_int_distribution<int> pick_;
};

}  // namespace talvo::recorder

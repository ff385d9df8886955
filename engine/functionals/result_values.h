// The results a functional makes from a plain number, date, time, event, flag or text: a new value
// of the functional's own result kind (its NewResultValue) holding that one. Mixed into the bases of
// the incoming and outgoing functionals.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/atoms/time_engine.h"
#include "model/values/values.h"

namespace qx {

template <class TFunc>
class TResultValues {
public:
  std::unique_ptr<TCustomVal> ResultFloat(Extended x) const {
    return With([&](TCustomVal* value) { SetValFloat(value, x); });
  }
  std::unique_ptr<TCustomVal> ResultDate(uint32_t day) const {
    return With([&](TCustomVal* value) { SetValDate(value, day); });
  }
  std::unique_ptr<TCustomVal> ResultTime(uint32_t t) const {
    return With([&](TCustomVal* value) { SetValTime(value, t); });
  }
  std::unique_ptr<TCustomVal> ResultEvent(uint32_t day, uint32_t t) const {
    return With([&](TCustomVal* value) { SetValEvent(value, time_engine::DayAndSecondsToEventSeconds(day, t)); });
  }
  std::unique_ptr<TCustomVal> ResultLogic(bool b) const {
    return With([&](TCustomVal* value) { SetValLogic(value, b); });
  }
  std::unique_ptr<TCustomVal> ResultText(const std::string& s) const {
    return With([&](TCustomVal* value) { SetValString(value, s); });
  }

private:
  template <class F>
  std::unique_ptr<TCustomVal> With(F set) const {
    std::unique_ptr<TCustomVal> value = static_cast<const TFunc*>(this)->NewResultValue();
    set(value.get());
    return value;
  }
};

}  // namespace qx

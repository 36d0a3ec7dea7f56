#pragma once
// What the local model made of one question, as descriptions and summaries see it.
#include <string>

namespace pebblenook {

struct ModelReply {
  enum Kind {
    answered,        // text is the answer
    request_failed,  // the engine took the question and turned it down: asking again gives the same
    engine_failed,   // no engine, a start that failed, a stop by the user, no answer: worth another try
  };
  Kind kind = engine_failed;
  std::string text;  // the answer or the error text
};

}  // namespace pebblenook

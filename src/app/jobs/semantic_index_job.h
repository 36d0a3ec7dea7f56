#pragma once
// The semantic index job on the application's library and status.
namespace pebblenook {

struct App;

// Body of JobId::SemanticIndex: ai::semantic_index_job under the state lock, once the model is there.
void semantic_index_job(App& app);

}  // namespace pebblenook

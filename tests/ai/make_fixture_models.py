#!/usr/bin/python3
"""Builds the small ONNX models that the embedder's tests run, with Debian's python3-onnx.

usage: make_fixture_models.py OUT_DIR

Each model reads "input_ids" and "attention_mask" (int64, shape [1, n]) and sums the rows of an
embedding table picked by the ids (masked) into one vector, its weights stored outside the model
in "model_q4.onnx_data" as the real model's are. Rows 0-3 (<pad> <eos> <bos> <unk>) and 7 (the
word marker) are zero, so a vector is made of a text's own letters.

  OUT_DIR/model/      output "sentence_embedding"
  OUT_DIR/no_output/  the same sum named "token_embeddings"
  OUT_DIR/zeros/      a table of zeros: every vector is zero
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

VOCAB, DIMS = 64, 16


def build(folder, output_name, zeros):
    table = np.random.default_rng(7).standard_normal((VOCAB, DIMS)).astype(np.float32)
    table[[0, 1, 2, 3, 7]] = 0
    if zeros:
        table[:] = 0
    nodes = [
        helper.make_node("Gather", ["table", "input_ids"], ["rows"]),
        helper.make_node("Cast", ["attention_mask"], ["mask"], to=TensorProto.FLOAT),
        helper.make_node("Unsqueeze", ["mask", "last_axis"], ["mask3"]),
        helper.make_node("Mul", ["rows", "mask3"], ["masked"]),
        helper.make_node("ReduceSum", ["masked", "token_axis"], [output_name], keepdims=0),
    ]
    graph = helper.make_graph(
        nodes,
        "fixture",
        [
            helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"]),
            helper.make_tensor_value_info("attention_mask", TensorProto.INT64, [1, "n"]),
        ],
        [helper.make_tensor_value_info(output_name, TensorProto.FLOAT, [1, DIMS])],
        initializer=[
            numpy_helper.from_array(table, "table"),
            numpy_helper.from_array(np.array([2], dtype=np.int64), "last_axis"),
            numpy_helper.from_array(np.array([1], dtype=np.int64), "token_axis"),
        ],
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    os.makedirs(folder, exist_ok=True)
    # The table goes to the data file; the small axis constants stay inline (moving them out too
    # makes the runtime refuse the model).
    onnx.save_model(model, os.path.join(folder, "model_q4.onnx"), save_as_external_data=True,
                    all_tensors_to_one_file=True, location="model_q4.onnx_data", size_threshold=1024)


def main():
    out = sys.argv[1]
    build(os.path.join(out, "model"), "sentence_embedding", False)
    build(os.path.join(out, "no_output"), "token_embeddings", False)
    build(os.path.join(out, "zeros"), "sentence_embedding", True)


if __name__ == "__main__":
    main()

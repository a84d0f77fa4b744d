"""Times VTK's own XML writers on the files that bench_conversion wrote, for
a side-by-side figure. Run with the system Python (Debian's python3-vtk9):

    /usr/bin/python3 bench/bench_conversion_vtk.py [FOLDER]

FOLDER defaults to $QUARN_BENCH_OUT or /tmp/quarn-bench-conversion.
"""

import os
import sys
import tempfile
import time

import vtk

MODES = {
    "raw appended, as ours": lambda w: (w.SetDataModeToAppended(),
                                         w.EncodeAppendedDataOff(),
                                         w.SetCompressorTypeToNone(),
                                         w.SetHeaderTypeToUInt64()),
    "default (zlib, base64)": lambda w: None,
}


def time_writer(data, writer_class, extension, configure, repeats=3):
    best = None
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "out" + extension)
        for _ in range(repeats):
            writer = writer_class()
            writer.SetInputData(data)
            writer.SetFileName(path)
            configure(writer)
            start = time.perf_counter()
            writer.Write()
            elapsed = time.perf_counter() - start
            best = elapsed if best is None else min(best, elapsed)
        return best, os.path.getsize(path)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.environ.get(
        "QUARN_BENCH_OUT", "/tmp/quarn-bench-conversion")
    cases = [("surface.vtp", vtk.vtkXMLPolyDataReader, vtk.vtkXMLPolyDataWriter, ".vtp"),
             ("solid.vtu", vtk.vtkXMLUnstructuredGridReader,
              vtk.vtkXMLUnstructuredGridWriter, ".vtu")]
    for name, reader_class, writer_class, extension in cases:
        reader = reader_class()
        reader.SetFileName(os.path.join(folder, name))
        reader.Update()
        data = reader.GetOutput()
        print(f"{name}: {data.GetNumberOfPoints()} points, {data.GetNumberOfCells()} cells")
        for mode, configure in MODES.items():
            seconds, size = time_writer(data, writer_class, extension, configure)
            print(f"  VTK {mode}: {seconds:.3f} s, {size / 1e6:.1f} MB, "
                  f"{size / 1e6 / seconds:.0f} MB/s")


if __name__ == "__main__":
    main()

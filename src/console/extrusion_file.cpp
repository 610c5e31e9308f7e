// The data file of a build with files: the writer's bytes to an OutputFile.
#include "extrusion_file.h"

#include "output_file.h"

namespace {

int toFile(void* context, const char* data, std::size_t size)
{
    auto& file = *static_cast<OutputFile*>(context);
    file.write(data, size);
    return file.error();
}

}  // namespace

std::error_code writeExtrusionData(const TorusParameters& params, const char* path,
                                   const WriteProgress& progress, std::string* leftBehind)
{
    OutputFile file(path);
    if (file.ok())
        writeExtrusionData(params, toFile, &file, progress);
    const std::error_code error = file.commit();
    if (leftBehind)
        *leftBehind = file.leftBehind();
    return error;
}

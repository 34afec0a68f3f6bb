// kelvra_crash_symbols: names the frames of a crash. The crash handler of a
// process runs it beside the executable with the process's id and the frames'
// addresses, while the crashed process waits; it reads the process's memory map
// and the debug information of the files mapped there, and prints one line for
// each frame (function, file and line where known), with a line more for each
// call inlined there.
//
//   kelvra_crash_symbols PID [--exact] ADDRESS...
// ADDRESS is hexadecimal; the frames after the first are return addresses, and so
// is the first one unless --exact says it is the faulting instruction itself.

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// "a/./b/../c" -> "a/c", so that the paths the build wrote read plainly.
std::string normalPath(const char* path) {
    bool absolute = path[0] == '/';
    std::vector<std::string> parts;
    for (const char* p = path; *p;) {
        const char* end = std::strchr(p, '/');
        std::string part(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!absolute) parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (!end) break;
        p = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    return out;
}

std::string demangled(const char* name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || !text) return name;
    std::string out = text;
    std::free(text);
    return out;
}

// The function a scope stands for: its linkage name demangled, else its plain name.
std::string functionName(Dwarf_Die* die) {
    Dwarf_Attribute attribute;
    for (int name : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name}) {
        if (const char* text = dwarf_formstring(dwarf_attr_integrate(die, name, &attribute))) return demangled(text);
    }
    const char* plain = dwarf_diename(die);
    return plain ? plain : "??";
}

bool isFunctionScope(Dwarf_Die* die) {
    int tag = dwarf_tag(die);
    return tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine;
}

// " at FILE:LINE", or nothing when the file is unknown; a relative FILE is the
// compilation folder's.
std::string place(const char* file, const char* folder, int line) {
    if (!file) return std::string();
    std::string path = file[0] != '/' && folder ? std::string(folder) + "/" + file : file;
    std::string out = " at " + normalPath(path.c_str());
    if (line > 0) out += ":" + std::to_string(line);
    return out;
}

void describe(Dwfl* dwfl, int index, Dwarf_Addr address, bool exact) {
    Dwarf_Addr pc = exact ? address : address - 1;  // a return address follows its call
    Dwfl_Module* module = dwfl_addrmodule(dwfl, pc);
    std::string where;
    if (Dwfl_Line* line = module ? dwfl_module_getsrc(module, pc) : nullptr) {
        int number = 0;
        const char* file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr);
        where = place(file, dwfl_line_comp_dir(line), number);
    }
    Dwarf_Addr bias = 0;
    Dwarf_Die* unit = module ? dwfl_module_addrdie(module, pc, &bias) : nullptr;
    Dwarf_Die* scopes = nullptr;
    int count = unit ? dwarf_getscopes(unit, pc - bias, &scopes) : 0;
    std::vector<int> functions;  // innermost first
    for (int i = 0; i < count; ++i) {
        if (isFunctionScope(&scopes[i])) functions.push_back(i);
    }
    if (functions.empty()) {
        const char* symbol = module ? dwfl_module_addrname(module, pc) : nullptr;
        std::printf("#%-2d %s%s\n", index, symbol ? demangled(symbol).c_str() : "??", where.c_str());
        std::free(scopes);
        return;
    }
    // The function that holds the address is named by its symbol, which carries
    // the namespaces and classes; an inlined one by its debug information.
    const char* symbol = dwfl_module_addrname(module, pc);
    std::string innermost = dwarf_tag(&scopes[functions[0]]) == DW_TAG_subprogram && symbol
                                ? demangled(symbol)
                                : functionName(&scopes[functions[0]]);
    std::printf("#%-2d %s%s\n", index, innermost.c_str(), where.c_str());
    // Each inlined call: the function it was inlined in (found in the concrete
    // scopes around the call), at the place of the call.
    Dwarf_Files* files = nullptr;
    if (dwarf_getsrcfiles(unit, &files, nullptr) != 0) files = nullptr;
    Dwarf_Attribute folderAttribute;
    const char* folder = dwarf_formstring(dwarf_attr(unit, DW_AT_comp_dir, &folderAttribute));
    Dwarf_Die call = scopes[functions[0]];
    while (dwarf_tag(&call) == DW_TAG_inlined_subroutine) {
        Dwarf_Die* around = nullptr;
        int levels = dwarf_getscopes_die(&call, &around);
        int caller = 1;
        while (caller < levels && !isFunctionScope(&around[caller])) ++caller;
        if (caller >= levels) {
            std::free(around);
            break;
        }
        Dwarf_Attribute attribute;
        Dwarf_Word file = 0, line = 0;
        const char* fileName = nullptr;
        if (files && dwarf_formudata(dwarf_attr(&call, DW_AT_call_file, &attribute), &file) == 0)
            fileName = dwarf_filesrc(files, file, nullptr, nullptr);
        if (dwarf_formudata(dwarf_attr(&call, DW_AT_call_line, &attribute), &line) != 0) line = 0;
        call = around[caller];
        std::free(around);
        std::string callerName =
            dwarf_tag(&call) == DW_TAG_subprogram && symbol ? demangled(symbol) : functionName(&call);
        std::printf("    inlined in %s%s\n", callerName.c_str(), place(fileName, folder, static_cast<int>(line)).c_str());
    }
    std::free(scopes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PID [--exact] ADDRESS...\n", argv[0]);
        return 2;
    }
    int pid = std::atoi(argv[1]);
    int first = 2;
    bool exact = first < argc && std::strcmp(argv[first], "--exact") == 0;
    if (exact) ++first;

    char* debugInfoPath = nullptr;
    const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                      &debugInfoPath};
    Dwfl* dwfl = dwfl_begin(&callbacks);
    if (!dwfl || dwfl_linux_proc_report(dwfl, pid) != 0 || dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "%s: cannot read the modules of process %d: %s\n", argv[0], pid, dwfl_errmsg(-1));
        dwfl_end(dwfl);
        return 1;
    }
    for (int i = first; i < argc; ++i) {
        Dwarf_Addr address = std::strtoull(argv[i], nullptr, 16);
        describe(dwfl, i - first, address, exact && i == first);
    }
    dwfl_end(dwfl);
    return 0;
}

# The hardening of MusorHardening for a Windows (PE) program: what PE has of
# it. RELRO and BIND_NOW are ELF's; Windows probes every large stack frame
# anyway (what -fstack-clash-protection adds on Linux); and its CET mark is
# another one than the ELF notes -fcf-protection writes. ASLR (with the
# whole 64-bit address space) and no code run from data pages are the PE
# header's, and checked on the built program (tests/windows/pe_check.sh).
message(STATUS "Hardening for Windows: ASLR with high-entropy addresses, NX, "
               "-fstack-protector-strong, _FORTIFY_SOURCE; RELRO, BIND_NOW, stack clash "
               "protection and CET are ELF's and left out")

check_cxx_compiler_flag(-fstack-protector-strong MUSOR_HAS_FSTACK_PROTECTOR_STRONG)
if(MUSOR_HAS_FSTACK_PROTECTOR_STRONG)
    add_compile_options(-fstack-protector-strong)
    # mingw-w64 takes the guard's run-time (libssp) in only at this flag.
    add_link_options(-fstack-protector-strong)
endif()

check_linker_flag(CXX "LINKER:--dynamicbase,--high-entropy-va,--nxcompat" MUSOR_HAS_PE_HARDENING)
if(NOT MUSOR_HAS_PE_HARDENING)
    message(FATAL_ERROR "the linker does not take --dynamicbase --high-entropy-va --nxcompat")
endif()
add_link_options(LINKER:--dynamicbase,--high-entropy-va,--nxcompat)

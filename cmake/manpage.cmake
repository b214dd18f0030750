# cmake -DPROGRAM=path -DNAME=name -DOUTPUT=file.1 [-DDATA_DIR=dir] -P manpage.cmake
# A man page from a program's --help: its first line is the description, the rest the usage
# and options, as the program prints them. The build's data folder, a default in walkdemo's
# help, reads as the installed one.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NAME} --help ended with ${status}")
endif()
if(DATA_DIR)
  string(REPLACE "${DATA_DIR}" "../share/walkdemo (beside the program's folder)" help "${help}")
endif()
string(FIND "${help}" "\n" newline)
string(SUBSTRING "${help}" 0 ${newline} summary)
math(EXPR newline "${newline} + 1")
string(SUBSTRING "${help}" ${newline} -1 body)
# roff: backslashes as \e, a line starting with a dot or an apostrophe kept as text.
foreach(var summary body)
  string(REPLACE "\\" "\\e" ${var} "${${var}}")
  string(REPLACE "\n." "\n\\&." ${var} "${${var}}")
  string(REPLACE "\n'" "\n\\&'" ${var} "${${var}}")
endforeach()
string(REGEX REPLACE "^${NAME}: " "" summary "${summary}")
string(REGEX REPLACE "\\.$" "" summary "${summary}")
string(TOUPPER "${NAME}" title)
file(WRITE ${OUTPUT} ".TH ${title} 1 \"\" \"walkdemo ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${summary}
.SH DESCRIPTION
.nf
${body}.fi
.SH EXIT STATUS
0 done; 1 a bad command line; 2 an input cannot be used or an output cannot be written;
3 the run reached \\-\\-max\\-seconds; 130 Ctrl+C; 128+N another signal N.
")

# Writes a configuration record (1794 bytes) from its nine fields:
#   write_config FILE SYSOP BBSNAME ADDRESS LOGPATH MAILER PROGRAMLOG UPDATE SEND AREASPEC
# UPDATE and SEND are 1 or 0.
text_field() {
  local text="$1"
  printf "\\$(printf '%03o' "${#text}")"
  printf '%s' "$text"
  head -c $((255 - ${#text})) /dev/zero
}

write_config() {
  local file="$1"
  {
    text_field "$2"; text_field "$3"; text_field "$4"
    text_field "$5"; text_field "$6"; text_field "$7"
    printf "\\$(printf '%03o' "$8")\\$(printf '%03o' "$9")"
    text_field "${10}"
  } > "$file"
}

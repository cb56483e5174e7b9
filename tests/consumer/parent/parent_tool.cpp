// The parent project's own program and test, which the library's options must not reach.
int main() {
  return 0;
}

# Loads a Homebrew formula under a small stand-in for the parts of Homebrew's formula language that
# ours uses, as Homebrew would on one system and processor, and prints what it sees there as JSON:
# each field's values (url, sha256, ...), and what the formula installed. tests/check-manifests
# runs it; Homebrew itself cannot run here.
#
#   ruby tests/brew-stand-in.rb FORMULA macos|linux arm|intel [STAGED PREFIX [test]]
#
# With STAGED (the archive unpacked, and its one folder, as Homebrew enters it) and PREFIX, it runs
# the formula's install there into PREFIX; with "test", the formula's test block then, on what was
# installed (a failed assertion ends it with status 1).
require "fileutils"
require "json"
require "open3"
require "pathname"
require "tmpdir"

SYSTEM, PROCESSOR = ARGV[1], ARGV[2]

# A folder of the prefix whose install moves the named files into it, as Homebrew's does.
class InstallFolder < Pathname
  def install(*names)
    FileUtils.mkdir_p(to_s)
    names.each { |name| FileUtils.mv(name, join(File.basename(name)).to_s) }
  end
end

class Formula
  class << self
    attr_reader :loaded

    def inherited(subclass)
      super
      Formula.instance_variable_set(:@loaded, subclass)
    end

    def fields
      @fields ||= Hash.new { |hash, key| hash[key] = [] }
    end

    %i[desc homepage version license url sha256].each do |field|
      define_method(field) { |value| fields[field.to_s] << value }
    end

    def on_macos = (yield if SYSTEM == "macos")
    def on_linux = (yield if SYSTEM == "linux")
    def on_arm = (yield if PROCESSOR == "arm")
    def on_intel = (yield if PROCESSOR == "intel")

    def test(&block)
      @test_block = block
    end

    attr_reader :test_block
  end

  attr_accessor :prefix, :testpath

  def bin = InstallFolder.new(File.join(prefix, "bin"))
  def man1 = InstallFolder.new(File.join(prefix, "share", "man", "man1"))

  def assert_equal(expected, actual)
    return if expected == actual

    warn "assert_equal: expected #{expected.inspect}, got #{actual.inspect}"
    exit 1
  end

  # Homebrew's pipe_output: the command's output, given INPUT, and its status checked if named.
  def pipe_output(command, input = nil, status = nil)
    output, result = Open3.capture2(command, stdin_data: input.to_s)
    assert_equal(status, result.exitstatus) unless status.nil?
    output
  end
end

load ARGV[0]
formula = Formula.loaded
report = { "fields" => formula.fields, "installed" => [] }
if ARGV.length >= 5
  instance = formula.new
  instance.prefix = File.expand_path(ARGV[4])
  Dir.chdir(ARGV[3]) { instance.install }
  report["installed"] = Dir.glob("**/*", base: instance.prefix).sort.select do |path|
    File.file?(File.join(instance.prefix, path))
  end
  if ARGV[5] == "test"
    Dir.mktmpdir do |folder|
      instance.testpath = Pathname.new(folder)
      Dir.chdir(folder) { instance.instance_eval(&formula.test_block) }
    end
    report["tested"] = true
  end
end
puts JSON.generate(report)

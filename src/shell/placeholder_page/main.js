// Stand-in page until the real one is built: one call through the bridge.
const native = window.__REELTWINE__;

export function invoke(command, args = {}) {
  return native.invoke(command, JSON.stringify(args)).then((text) => JSON.parse(text));
}

document.getElementById("greet").addEventListener("click", async () => {
  const output = document.getElementById("answer");
  try {
    output.textContent = await invoke("greet", { name: "ReelTwine" });
  } catch (error) {
    output.textContent = `failed: ${error.message}`;
  }
});

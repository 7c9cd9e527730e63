// ES module form of the tools: named exports over the CommonJS module.
import tools from './index.js';

export const {
  loadSettings,
  settingsFingerprint,
  makePayload,
  makePackage,
  signPackage,
  verifyPackage,
  newSigningKey,
  publicKeyHexOf,
  signUrl,
  verifyUrlSignature,
  decodeToken,
  ToolsError,
  SettingsError,
} = tools;
export default tools;

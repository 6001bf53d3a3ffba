declare module 'tessiro:music-font' {
  const url: string;
  export default url;
}
